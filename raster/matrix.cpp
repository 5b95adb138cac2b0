// Rotations and the matrix product of the point cloud's 3-D kit.
#include "raster/matrix.h"

#include <cmath>

Matrix3 RotationX(double angle) {
    const float c = static_cast<float>(std::cos(angle));
    const float s = static_cast<float>(std::sin(angle));
    return {{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
}

Matrix3 RotationY(double angle) {
    const float c = static_cast<float>(std::cos(angle));
    const float s = static_cast<float>(std::sin(angle));
    return {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
}

Matrix3 RotationZ(double angle) {
    const float c = static_cast<float>(std::cos(angle));
    const float s = static_cast<float>(std::sin(angle));
    return {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
}

Matrix3 Multiply(const Matrix3& a, const Matrix3& b) {
    // Row r of a * b is row r of a taken as a vector times b.
    Matrix3 result;
    for (int r = 0; r < 3; ++r) result.rows[r] = Transform(b, a.rows[r]);
    return result;
}
