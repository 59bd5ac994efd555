// Display texts of a photo's position and camera bearing: latitude and
// longitude in degrees, minutes and seconds with hemisphere letters, and a
// bearing in degrees with its compass point. The decimals are exactly those
// JavaScript's Number.prototype.toFixed gives, whole degrees and minutes
// those of kiv::formatNumber. Texts are UTF-8; the degree sign is U+00B0.
#pragma once

#include <string>

namespace kiv::photo {

// "123.5° (SE)": the bearing with one decimal and the nearest of the eight
// compass points, N for -22.5 up to 22.5 and so on clockwise. A bearing
// below -22.5 names a point only when its nearest multiple of 45 is a
// multiple of 360 (the remainder keeps its sign); otherwise, and for NaN and
// infinities, the point is "undefined".
std::string formatBearing(double bearingDegrees);

// "39°54'26.3\"N  116°23'28.3\"E": degrees unpadded, minutes at least two
// digits, seconds with one decimal and no carry into the minutes (59.95
// seconds and more are written 60.0). Zero and above is N / E (negative
// zero included), anything else, NaN too, S / W.
std::string formatCoordinates(double latitude, double longitude);

}  // namespace kiv::photo
