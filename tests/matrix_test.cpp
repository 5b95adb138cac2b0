// Rotation directions, composition order and the product.
#include <gtest/gtest.h>

#include <cmath>

#include "raster/matrix.h"

namespace {

void ExpectNear(const Vector3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-6f);
    EXPECT_NEAR(v.y, y, 1e-6f);
    EXPECT_NEAR(v.z, z, 1e-6f);
}

}  // namespace

TEST(Rotation, PositiveAnglesTurnTheWayTheAxesSay) {
    const double angle = 0.3;
    const float c = static_cast<float>(std::cos(angle)), s = static_cast<float>(std::sin(angle));
    ExpectNear(Transform(RotationX(angle), {0, 1, 0}), 0, c, s);    // +Y toward +Z
    ExpectNear(Transform(RotationY(angle), {1, 0, 0}), c, 0, -s);   // +X toward -Z
    ExpectNear(Transform(RotationZ(angle), {1, 0, 0}), c, s, 0);    // +X toward +Y
    ExpectNear(Transform(RotationX(angle), {0, 0, 1}), 0, -s, c);
    ExpectNear(Transform(RotationY(angle), {0, 0, 1}), s, 0, c);
    ExpectNear(Transform(RotationZ(angle), {0, 1, 0}), -s, c, 0);
    for (const Matrix3& m : {RotationX(0), RotationY(0), RotationZ(0)}) ExpectNear(Transform(m, {2, 3, 4}), 2, 3, 4);
}

TEST(Rotation, ProductAppliesTheLeftMatrixFirst) {
    const double halfPi = std::acos(0.0);
    ExpectNear(Transform(Multiply(RotationX(0.5), RotationZ(halfPi)), {1, 0, 0}), 0, 1, 0);
    // Z then X: +X goes to +Y, then X turns +Y toward +Z.
    ExpectNear(Transform(Multiply(RotationZ(halfPi), RotationX(halfPi)), {1, 0, 0}), 0, 0, 1);
    // The product equals transforming step by step.
    const Matrix3 a = RotationX(0.7), b = RotationY(-1.1), c = RotationZ(2.3);
    const Vector3 v{3, -4, 5};
    const Vector3 stepwise = Transform(c, Transform(b, Transform(a, v)));
    const Vector3 once = Transform(Multiply(Multiply(a, b), c), v);
    EXPECT_NEAR(once.x, stepwise.x, 1e-5f);
    EXPECT_NEAR(once.y, stepwise.y, 1e-5f);
    EXPECT_NEAR(once.z, stepwise.z, 1e-5f);
}
