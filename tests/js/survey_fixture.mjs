// A small survey project with one planted defect per quality check, written
// the way the host writes its rows. Project P1 holds the defects; project P2
// holds rows that would be defects of P1 if the checks looked across
// projects (a repeated code, a photo of P1's point filed under P2).
//
// Planted in P1:
//   duplicate_code                 sp1 and sp4 share the code ZK1
//   arrival_distance_exceeded      sp2 arrived 7.5 m off design
//   arrival_accuracy_insufficient  sp3 arrived with a 12.5 m fix
//   planned_not_arrived            sp4 is planned
//   missing_stratum                sp5 is drilling without strata
//   sample_out_of_bounds           sm2 reaches 10.5 m in a 3-10 m stratum
//   layer_order_error              sp1's layer 1 ends at 3.2 m, layer 2 starts at 3 m
//   point_outside_boundary         sp6 lies at (150.5, 20.25), outside the 100 m square
//   depth_anomaly                  sp7 drilled 6.5 m of a designed 5 m
//   missing_water_level            sp5 has no water level
//   missing_photo                  sp3 has no photo of P1
//   param_version_mismatch         sp1 uses v1, sp2 uses v2
//
// Stored findings (quality_checks): P1 holds 2 errors, 3 warnings and 1 info,
// P2 one error. Projects P3 to P5 hold the report's edge cases: P3 has an
// empty code, no coordinate system and a 9-byte created_at; P4 an empty
// coordinate system; P5 is marked deleted.
import { createProjectDb } from './project_db.mjs';

const SQUARE = JSON.stringify([[0, 0], [100, 0], [100, 100], [0, 100]]);

export function writeSurveyFixture(file) {
  const db = createProjectDb(file);
  const insert = (table, row) => {
    const keys = Object.keys(row);
    db.prepare(`INSERT INTO ${table} (${keys.join(', ')}) VALUES (${keys.map(() => '?').join(', ')})`)
      .run(...Object.values(row));
  };
  insert('projects', {
    id: 'P1', name: '城东地块详勘', code: 'KC-2024-01', client: '城东建设', location: '江宁区',
    crs_id: 'CGCS2000', created_at: '2024-03-01T08:00:00.000Z', updated_at: '2024-03-20T17:30:00.000Z',
  });
  insert('projects', { id: 'P2', name: '另一项目', created_at: '2024-01-01T00:00:00.000Z' });
  insert('projects', { id: 'P3', name: '空编号', code: '', crs_id: null, created_at: '2024-03-0', updated_at: '2024-03-10' });
  insert('projects', { id: 'P4', name: '空坐标系', crs_id: '', created_at: '2024-05-06 07:08:09' });
  insert('projects', { id: 'P5', name: '已删除', crs_id: 'CGCS2000', deleted_at: '2024-04-01T00:00:00.000Z' });

  const point = (row) => insert('survey_points', { project_id: 'P1', ...row });
  point({ id: 'sp1', code: 'ZK1', status: 'done', actual_x: 10, actual_y: 10, design_x: 10, design_y: 10,
    depth_design: 10, depth_actual: 10, params_version: 'v1' });
  point({ id: 'sp2', code: 'ZK2', status: 'arrived', actual_x: 20, actual_y: 20, arrival_distance: 7.5,
    arrival_accuracy: 3, params_version: 'v2' });
  point({ id: 'sp3', code: 'ZK3', status: 'arrived', actual_x: 30, actual_y: 30, arrival_distance: 1.25,
    arrival_accuracy: 12.5 });
  point({ id: 'sp4', code: 'ZK1', status: 'planned', design_x: 40, design_y: 40 });
  point({ id: 'sp5', code: 'ZK5', status: 'drilling' });
  point({ id: 'sp6', code: 'ZK6', status: 'abandoned', actual_x: 150.5, actual_y: 20.25 });
  point({ id: 'sp7', code: 'ZK7', status: 'abandoned', depth_design: 5, depth_actual: 6.5 });
  insert('survey_points', { id: 'q1', project_id: 'P2', code: 'ZK1', status: 'planned' });

  insert('strata', { id: 'st1', survey_point_id: 'sp1', seq: 1, top_depth: 0, bottom_depth: 3.2, name: '素填土' });
  insert('strata', { id: 'st2', survey_point_id: 'sp1', seq: 2, top_depth: 3, bottom_depth: 10, name: '粉质黏土' });
  insert('samples', { id: 'sm1', stratum_id: 'st1', depth_from: 1, depth_to: 2 });
  insert('samples', { id: 'sm2', stratum_id: 'st2', depth_from: 9.5, depth_to: 10.5 });
  insert('water_levels', { id: 'w1', survey_point_id: 'sp1', depth: 2.4, observed_at: '2024-03-05T09:00:00.000Z' });

  insert('worksites', { id: 'ws1', project_id: 'P1', name: '一号场地', geometry: SQUARE, created_at: '2024-03-01' });
  insert('worksites', { id: 'ws2', project_id: 'P1', name: '草图', geometry: 'not json', created_at: '2024-03-02' });
  insert('worksites', { id: 'ws3', project_id: 'P1', name: '未画', geometry: null, created_at: '2024-03-03' });

  insert('photos', { id: 'ph1', project_id: 'P1', ref_type: 'survey_point', ref_id: 'sp2', file_path: '/p/1.jpg',
    taken_at: '2024-03-04T10:00:00.000Z' });
  insert('photos', { id: 'ph2', project_id: 'P2', ref_type: 'survey_point', ref_id: 'sp3', file_path: '/p/2.jpg',
    taken_at: '2024-03-04T11:00:00.000Z' });
  const stored = [
    ['c1', 'P1', 'duplicate_code', 'error', '2024-03-20T10:00:00.000Z'],
    ['c2', 'P1', 'sample_out_of_bounds', 'error', '2024-03-20T10:00:01.000Z'],
    ['c3', 'P1', 'missing_stratum', 'warning', '2024-03-20T10:00:02.000Z'],
    ['c4', 'P1', 'depth_anomaly', 'warning', '2024-03-20T10:00:03.000Z'],
    ['c5', 'P1', 'point_outside_boundary', 'warning', '2024-03-20T10:00:04.000Z'],
    ['c6', 'P1', 'missing_photo', 'info', '2024-03-20T10:00:05.000Z'],
    ['c7', 'P2', 'planned_not_arrived', 'error', '2024-03-20T10:00:06.000Z'],
  ];
  for (const [id, projectId, type, severity, createdAt] of stored) {
    insert('quality_checks', { id, project_id: projectId, type, severity, message: `${type} 的记录`, created_at: createdAt });
  }
  db.close();
}
