#pragma once
// The small 3-D kit of the point cloud: row vectors, 3x3 matrices, rotations about the three
// axes, the product and the transform. A vector times X * Y * Z turns about X first, then Y, then Z.
#include <cstdint>

struct Vector3 {
    float x, y, z;
};

// Three rows, row 0 first; m[r][c] is component c (x, y, z) of rows[r].
struct Matrix3 {
    Vector3 rows[3];
};

// c and s are taken from the 64-bit angle and kept as 32-bit floats.
Matrix3 RotationX(double angle);   // rows (1,0,0) (0,c,s) (0,-s,c): +Y turns toward +Z
Matrix3 RotationY(double angle);   // rows (c,0,-s) (0,1,0) (s,0,c): +X turns toward -Z
Matrix3 RotationZ(double angle);   // rows (c,s,0) (-s,c,0) (0,0,1): +X turns toward +Y

// a * b, formed whole before it is returned.
Matrix3 Multiply(const Matrix3& a, const Matrix3& b);

// v * m (row vector times matrix).
inline Vector3 Transform(const Matrix3& m, const Vector3& v) {
    const Vector3* r = m.rows;
    return {v.x * r[0].x + v.y * r[1].x + v.z * r[2].x,
            v.x * r[0].y + v.y * r[1].y + v.z * r[2].y,
            v.x * r[0].z + v.y * r[1].z + v.z * r[2].z};
}
