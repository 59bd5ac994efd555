// How the permission probe's helper (tests/js/give_up_root.mjs) finds the
// mount a path lies on in a mount table, over a sample table and without a
// mount of its own: as findmnt -T finds it. The helper's answer on this
// machine is checked against findmnt itself in give_up_root.test.mjs.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mountTypeIn } from './give_up_root.mjs';

// The longest mount point holding the path on whole components, the last
// line of those sharing it, mount points unescaped (a blank, tab, newline,
// backslash) and devices ignored (a btrfs subvolume's files report another
// device than its line).
test('the mount holding a path is the one findmnt -T names', () => {
  const table = [
    '27 1 254:0 / / rw,relatime - ext4 /dev/vda rw',
    '40 27 0:40 /@home /home rw shared:1 - btrfs /dev/vdb rw,subvol=/@home',
    '41 27 0:41 / /ho rw - tmpfs tmpfs rw',
    '42 40 0:42 / /home/x rw - xfs /dev/vdc rw',
    '43 40 0:43 / /home/x rw - overlay overlay rw',
    '44 27 0:44 / /mnt/a\\040b\\011c\\012d\\134e rw - 9p share rw',
    '45 27 0:45 / /mnt/\\134040 rw - vfat /dev/vdd rw',
    'not a mount line',
    '',
  ].join('\n');
  const cases = [
    ['/', 'ext4'],
    ['/home', 'btrfs'],
    ['/home/u/notes', 'btrfs'],
    ['/homer', 'ext4'],
    ['/ho', 'tmpfs'],
    ['/home/x/y', 'overlay'],
    ['/mnt/a b\tc\nd\\e/f', '9p'],
    ['/mnt/a\\040b\\011c\\012d\\134e', 'ext4'],
    ['/mnt/\\040', 'vfat'],
    ['/mnt/ ', 'ext4'],
  ];
  for (const [path, type] of cases) assert.equal(mountTypeIn(table, path), type, JSON.stringify(path));
  assert.equal(mountTypeIn('44 27 0:44 / /mnt rw - 9p share rw\n', '/home'), null);
});
