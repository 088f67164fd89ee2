/*
 * Checks a 4x4 float matrix that stores its 16 values column after column, with the translation in
 * values 12 to 14, and transforms points as column vectors. The helpers build matrices from listed
 * values and compare results value by value or as vectors. Much of the checking concerns the
 * identity flag: a default matrix carries it, and while it is set, operations may answer without
 * reading the values. Expected results come from hand-worked numbers, from a separate 3x3
 * determinant, or from sending a point through simpler matrices in turn. Rotation setters
 * overwrite the upper 3x3 part, so the tests rotate first and scale afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "vuz/math/Matrix.h"

namespace {

using VUZ::Math::Matrix;
using VUZ::Math::Vector3;
using VUZ::Math::Vector4;

// As a float, kPi / 2 is not exactly a quarter turn: its cosine comes out near -4e-8 instead of 0.
// Tests that turn by it therefore compare with a tolerance.
constexpr float kPi = 3.14159265f;

// The shared identity is flagged and constant-initialised.
static_assert(Matrix::IDENTITY.IsIdentity());
static_assert(Matrix().IsIdentity());

// Takes the values in storage order, so each group of four is a column. The list must hold exactly
// 16 entries, because raw starts uninitialised and the loop does not check its bounds. The result
// has a clear identity flag whatever the values are.
Matrix FromValues(std::initializer_list<float> values) {
  float raw[16];
  int i = 0;
  for (float v : values) raw[i++] = v;
  return Matrix(raw, 0);
}

// Compares as many values as are listed, in storage order. An eps of 0 demands equality, which
// tests use where values should be copied or written rather than computed.
void ExpectValuesNear(const Matrix& m, std::initializer_list<float> expected, float eps = 1e-5f) {
  int i = 0;
  for (float v : expected) {
    EXPECT_NEAR(m.GetValues()[i], v, eps) << "value " << i;
    ++i;
  }
}

// Compares per component, so eps bounds the error on each axis and not the distance between the
// two vectors.
void ExpectNear(const Vector3& actual, const Vector3& expected, float eps = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, eps);
  EXPECT_NEAR(actual.y, expected.y, eps);
  EXPECT_NEAR(actual.z, expected.z, eps);
}

// A general affine matrix: rotation, scaling and translation.
Matrix SampleAffine() {
  // Every value of the upper 3x3 part is non-zero and no two are equal, so a swapped, skipped or
  // transposed element shows up. The last group puts the translation (3, -4, 5) in values 12 to
  // 14.
  return FromValues({0.8f, 0.1f, -0.3f, 0, -0.2f, 1.5f, 0.4f, 0, 0.5f, -0.6f, 2.0f, 0, 3, -4, 5, 1});
}

// Determinant of a 3x3 given row by row, for checking cofactors independently.
float Det3(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
  return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

TEST(MatrixTest, ConstructionCopyAndFlags) {
  Matrix m;
  EXPECT_TRUE(m.IsIdentity());
  ExpectValuesNear(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0);

  // The offset 2 passed below skips the two leading 9s. If it were ignored, value 0 would read 9
  // instead of 1.
  const float raw[18] = {9, 9, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Matrix fromRaw(raw, 2);  // identity values, but read from data: flag clear
  EXPECT_FALSE(fromRaw.IsIdentity());
  ExpectValuesNear(fromRaw, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0);

  // Copy construction, assignment and Copy() must carry the flag along with the values. The steps
  // move it from clear to set and back, so a flag left over from the previous step would fail.
  Matrix copy(fromRaw);
  EXPECT_FALSE(copy.IsIdentity());
  copy = Matrix::IDENTITY;
  EXPECT_TRUE(copy.IsIdentity());
  copy.Copy(fromRaw);
  EXPECT_FALSE(copy.IsIdentity());
  copy.Identity();
  EXPECT_TRUE(copy.IsIdentity());

  Matrix general = SampleAffine();
  general.SetIdentityValues();  // values only: the flag stays clear
  EXPECT_FALSE(general.IsIdentity());
  ExpectValuesNear(general, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0);
  Matrix flagged;
  flagged.SetIdentityValues();
  EXPECT_TRUE(flagged.IsIdentity());
}

// A flagged matrix answers from constants without reading its values. The values are overwritten
// behind the flag's back here only to prove that the shortcut is taken.
TEST(MatrixTest, IdentityFlagShortcutsIgnoreTheValues) {
  Matrix m;
  float* v = m.GetValues();
  // The values become 7 to 22, so reading any of them would give a visibly wrong answer. Values 1
  // and 4 hold 8 and 11, which a real transpose would exchange.
  for (int i = 0; i < 16; ++i) v[i] = 7.0f + static_cast<float>(i);
  ASSERT_TRUE(m.IsIdentity());

  ExpectNear(m.TransformPoint(Vector3(1, 2, 3)), Vector3(1, 2, 3), 0);
  // The vector comes back with its length of 5: the shortcut returns the input as it is, whereas
  // the unflagged path normalises its result.
  ExpectNear(m.TransformNormal(Vector3(0, 5, 0)), Vector3(0, 5, 0), 0);
  ExpectNear(m.GetPosition(), Vector3::ZERO, 0);
  ExpectNear(m.GetScaling(), Vector3::UNIT, 0);
  ExpectNear(m.GetDirection(), Vector3::UNIT_Z, 0);
  ExpectNear(m.GetUp(), Vector3::UNIT_Y, 0);
  ExpectNear(m.GetRight(), Vector3::UNIT_X, 0);
  EXPECT_EQ(m.Determinant(), 1.0f);
  Vector3 angles(9, 9, 9);
  m.GetAngles(angles);
  ExpectNear(angles, Vector3::ZERO, 0);
  Vector4 out;
  Matrix::Mult(out, m, Vector4(1, 2, 3, 4));
  EXPECT_EQ(out.x, 1);
  EXPECT_EQ(out.w, 4);

  m.Transpose();
  m.Invert();
  EXPECT_EQ(v[1], 8.0f);  // neither touched the values
  EXPECT_EQ(v[4], 11.0f);

  const Matrix general = SampleAffine();
  Matrix product;
  Matrix::Multiply1(product, m, general);  // flagged a: a copy of b
  ExpectValuesNear(product, {0.8f, 0.1f, -0.3f, 0, -0.2f, 1.5f, 0.4f, 0, 0.5f, -0.6f, 2.0f, 0, 3, -4, 5, 1},
                   0);
  EXPECT_FALSE(product.IsIdentity());
  Matrix::Multiply1(product, general, m);  // flagged b: a copy of a
  ExpectValuesNear(product, {0.8f, 0.1f, -0.3f, 0, -0.2f, 1.5f, 0.4f, 0, 0.5f, -0.6f, 2.0f, 0, 3, -4, 5, 1},
                   0);
}

// The same answers must come out of the ordinary path when the values happen to be an identity but
// the flag is clear.
TEST(MatrixTest, UnflaggedIdentityAnswersFromItsValues) {
  Matrix m = FromValues({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  ASSERT_FALSE(m.IsIdentity());
  ExpectNear(m.GetUp(), Vector3::UNIT_Y, 0);
  ExpectNear(m.GetRight(), Vector3::UNIT_X, 0);
  ExpectNear(m.GetDirection(), Vector3::UNIT_Z, 0);
  EXPECT_FLOAT_EQ(m.Determinant(), 1.0f);
}

TEST(MatrixTest, Multiply1FlagsAndOrder) {
  Matrix both;
  Matrix::Multiply1(both, Matrix::IDENTITY, Matrix::IDENTITY);
  EXPECT_TRUE(both.IsIdentity());

  Matrix a;
  a.RotateZ(0.7f);
  a.SetPosition(1, 2, 3);
  Matrix b = SampleAffine();
  Matrix ab;
  Matrix::Multiply1(ab, a, b);  // b x a: a applies first
  EXPECT_FALSE(ab.IsIdentity());
  // An arbitrary point with no zero component, so that all three rotation columns of both matrices
  // contribute. Swapping the operands would turn the point after b has moved and scaled it, and
  // give a different result.
  const Vector3 p(0.5f, -1.5f, 2.0f);
  ExpectNear(ab.TransformPoint(p), b.TransformPoint(a.TransformPoint(p)), 1e-4f);

  // The output may be either operand.
  Matrix intoA = a;
  // Each product value needs a full row and column of the operands. Writing results straight into
  // an operand would spoil values still to be read, so both aliasing cases are compared with the
  // separately stored product.
  Matrix::Multiply1(intoA, intoA, b);
  ExpectNear(intoA.TransformPoint(p), ab.TransformPoint(p), 1e-5f);
  Matrix intoB = b;
  Matrix::Multiply1(intoB, a, intoB);
  ExpectNear(intoB.TransformPoint(p), ab.TransformPoint(p), 1e-5f);
}

TEST(MatrixTest, MultTransformsAllFourRows) {
  Matrix m = FromValues({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  Vector4 v(1, 0, -1, 2);
  // With v = (1, 0, -1, 2), x is 1*1 + 5*0 + 9*(-1) + 13*2 = 18. If x were stored before y, z and
  // w were computed, those would use 18 in place of 1.
  Matrix::Mult(v, m, v);  // output aliasing the input
  EXPECT_EQ(v.x, 1 - 9 + 26);
  EXPECT_EQ(v.y, 2 - 10 + 28);
  EXPECT_EQ(v.z, 3 - 11 + 30);
  EXPECT_EQ(v.w, 4 - 12 + 32);
}

TEST(MatrixTest, TransformPointDividesOnlyBySignificantW) {
  // Bottom row (0, 0, 0, w): w = 2 divides, w = 0.005 (w^2 = 0.000025) does not.
  Matrix divided = FromValues({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 0, 0, 2});
  // The translation is added before the division: (2 + 4, 6, 8) / 2 gives (3, 3, 4).
  ExpectNear(divided.TransformPoint(Vector3(2, 6, 8)), Vector3(3, 3, 4));
  Matrix tiny = FromValues({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.005f});
  ExpectNear(tiny.TransformPoint(Vector3(2, 6, 8)), Vector3(2, 6, 8), 0);
}

TEST(MatrixTest, TransformNormalDropsTranslationAndNormalises) {
  Matrix m;
  m.RotateZ(kPi / 2);
  m.SetPosition(10, 20, 30);
  // Scaling has to come after RotateZ, which would otherwise overwrite it. The first column is
  // then about (0, -3, 0), and normalising gives (0, -1, 0) with no trace of the position or the
  // factor 3.
  m.SetScaling(3, 3, 3);
  ExpectNear(m.TransformNormal(Vector3(1, 0, 0)), Vector3(0, -1, 0));
}

TEST(MatrixTest, TransformPointZ) {
  // Third row (0, 0, 2, 1) and bottom row (0, 0, 1, 0): a projection-like depth.
  Matrix m = FromValues({5, 0, 0, 0, 0, 5, 0, 1, 0, 0, 2, 1, 0, 0, 1, 0});
  Vector3 out;
  m.TransformPointZ(out, Vector3(4, 2, 6));
  // Values 7 and 11 are both 1, so w is 8 and the results are 0.5, 0.25 and 13 / 8 = 1.625. The 5s
  // on the diagonal leave no mark on x and y: those are divided by w but not scaled by the matrix.
  const float w = 2 + 6;  // m7 * y + m11 * z
  EXPECT_FLOAT_EQ(out.x, 4 / w);
  EXPECT_FLOAT_EQ(out.y, 2 / w);
  EXPECT_FLOAT_EQ(out.z, (2 * 6 + 1) / w);
  // No identity shortcut: a flagged matrix still divides by its w (1).
  Matrix::IDENTITY.TransformPointZ(out, Vector3(4, 2, 6));
  ExpectNear(out, Vector3(4, 2, 6), 0);
}

TEST(MatrixTest, TranslateAppliesBeforeTheExistingTransform) {
  Matrix flagged;
  flagged.Translate(1, 2, 3);
  EXPECT_FALSE(flagged.IsIdentity());
  ExpectValuesNear(flagged, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}, 0);

  Matrix moved;
  moved.SetPosition(5, 0, 0);
  moved.Translate(1, 2, 3);
  ExpectNear(moved.GetPosition(), Vector3(6, 2, 3), 0);

  Matrix turned;
  turned.RotateZ(kPi / 2);
  turned.SetPosition(10, 0, 0);
  // RotateZ(kPi / 2) turns the offset (1, 0, 0) into (0, -1, 0), and adding the position (10, 0,
  // 0) gives (10, -1, 0). Adding the offset unrotated would give (11, 0, 0).
  turned.Translate(1, 0, 0);  // the offset is rotated first
  ExpectNear(turned.GetPosition(), Vector3(10, -1, 0));
}

TEST(MatrixTest, RotationsReplaceTheRotationPart) {
  const float a = 0.6f;
  const float c = std::cos(a);
  const float s = std::sin(a);
  struct Case {
    void (Matrix::*rotate)(float);
    float expected[9];  // values 0-2, 4-6, 8-10
  };
  const Case cases[] = {
      {&Matrix::RotateX, {1, 0, 0, 0, c, -s, 0, s, c}},
      {&Matrix::RotateY, {c, 0, s, 0, 1, 0, -s, 0, c}},
      {&Matrix::RotateZ, {c, -s, 0, s, c, 0, 0, 0, 1}},
  };
  // Maps the nine expected entries to storage indices. Indices 3, 7 and 11 are left out because
  // they belong to the bottom row.
  const int part[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
  for (const Case& k : cases) {
    // Each case starts from a fresh sample whose 3x3 part is entirely non-zero, so an element the
    // setter forgot to write would keep its old value and fail.
    Matrix m = SampleAffine();
    (m.*k.rotate)(a);
    EXPECT_FALSE(m.IsIdentity());
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.GetValues()[part[i]], k.expected[i], 1e-6f);
    ExpectNear(m.GetPosition(), Vector3(3, -4, 5), 0);  // translation untouched
    EXPECT_EQ(m.GetValues()[3], 0);
  }
  // RotateZ(a) turns a point by -a about Z.
  Matrix z;
  z.RotateZ(kPi / 2);
  ExpectNear(z.TransformPoint(Vector3(1, 0, 0)), Vector3(0, -1, 0));
}

TEST(MatrixTest, TinyRotationOfAFlaggedMatrixIsSkipped) {
  Matrix flagged;
  // A flagged matrix ignores an angle this small, of either sign, and so keeps its shortcuts.
  flagged.RotateX(0.00005f);
  EXPECT_TRUE(flagged.IsIdentity());
  flagged.RotateY(-0.00005f);
  flagged.RotateZ(0.0f);
  EXPECT_TRUE(flagged.IsIdentity());

  Matrix general = SampleAffine();
  general.RotateX(0.0f);  // unflagged: writes the identity rotation part
  EXPECT_FALSE(general.IsIdentity());
  ExpectValuesNear(general, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, -4, 5, 1}, 0);
}

TEST(MatrixTest, SetRotationAndSetAngles) {
  Matrix m = SampleAffine();
  Matrix r;
  r.RotateY(0.3f);
  // The position of r is set far away to show that SetRotation takes only the 3x3 part and keeps
  // the target's own translation.
  r.SetPosition(100, 100, 100);
  m.SetRotation(r);
  ExpectValuesNear(m, {std::cos(0.3f), 0, std::sin(0.3f), 0, 0, 1, 0, 0, -std::sin(0.3f), 0, std::cos(0.3f),
                       0, 3, -4, 5, 1});

  // RotateZ(z) x RotateY(y) x RotateX(x): the X rotation applies to a point first.
  const float x = 0.3f, y = -0.5f, z = 1.1f;
  Matrix rx, ry, rz;
  rx.RotateX(x);
  ry.RotateY(y);
  rz.RotateZ(z);
  Matrix angled = SampleAffine();
  angled.SetAngles(x, y, z);
  for (const Vector3& p : {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), Vector3(0.3f, -2, 1.5f)}) {
    const Vector3 expected = rz.TransformPoint(ry.TransformPoint(rx.TransformPoint(p)));
    // TransformPoint adds the translation of the sample matrix, while rx, ry and rz have none, so
    // it is subtracted before comparing. The three unit vectors each isolate one column.
    ExpectNear(angled.TransformPoint(p) - angled.GetPosition(), expected, 1e-5f);
  }
  ExpectNear(angled.GetPosition(), Vector3(3, -4, 5), 0);

  Matrix flagged;
  // Unlike the single-axis rotations with a tiny angle, SetAngles clears the flag even when all
  // angles are zero.
  flagged.SetAngles(0, 0, 0);
  EXPECT_FALSE(flagged.IsIdentity());
}

TEST(MatrixTest, GetAnglesRecoversTheXYMinusZProduct) {
  struct Case {
    float x, y, z;
  };
  // The y angles stay within a quarter turn, because beyond it another triple describes the same
  // rotation. The x of 2.0 and the z of -2.5 lie past a quarter turn and check that the quadrant
  // is recovered as well.
  const Case cases[] = {{0.3f, -0.5f, 1.1f}, {-1.2f, 0.9f, -2.5f}, {2.0f, 0.1f, 0.4f}, {0, 0, 0.25f}};
  for (const Case& c : cases) {
    Matrix rx, ry, rz, xy, xyz;
    rx.RotateX(c.x);
    ry.RotateY(c.y);
    rz.RotateZ(-c.z);
    Matrix::Multiply1(xy, ry, rx);   // rx x ry
    Matrix::Multiply1(xyz, rz, xy);  // rx x ry x rz(-z)
    Vector3 angles;
    xyz.GetAngles(angles);
    ExpectNear(angles, Vector3(c.x, c.y, c.z), 1e-4f);
  }
}

TEST(MatrixTest, GetAnglesAtGimbalLockAndJustPastUnitSine) {
  Matrix locked;
  locked.RotateY(-kPi / 2);  // value 8 = 1: y = -pi/2
  Vector3 angles;
  locked.GetAngles(angles);
  // Near a sine of 1 a tiny error becomes a large one in the angle: a value 6e-8 short of 1 means
  // about 3.5e-4 radians, hence the wide tolerance. In this position x and z turn about the same
  // axis, so x is reported as 0.
  EXPECT_NEAR(angles.y, -kPi / 2, 1e-3f);
  EXPECT_EQ(angles.x, 0.0f);

  // Rounding can leave a rotation element slightly above 1; the angles stay finite.
  Matrix rounded = FromValues({0, 0, 0, 0, 0, 1, 0, 0, 1.0000002f, 0, 0, 0, 0, 0, 0, 1});
  rounded.GetAngles(angles);
  EXPECT_FALSE(std::isnan(angles.x) || std::isnan(angles.y) || std::isnan(angles.z));
  EXPECT_NEAR(angles.y, -kPi / 2, 1e-6f);
}

TEST(MatrixTest, ScalingByColumns) {
  Matrix flagged;
  flagged.SetScaling(2, 3, 4);
  EXPECT_FALSE(flagged.IsIdentity());
  ExpectValuesNear(flagged, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}, 0);

  Matrix turned;
  turned.RotateZ(0.8f);
  turned.SetPosition(7, 8, 9);
  turned.SetScaling(Vector3(2, 3, 4));
  // Rotated columns have length 1, so after scaling their lengths are 2, 3 and 4, which is what
  // GetScaling reads back. The translation column is not scaled.
  ExpectNear(turned.GetScaling(), Vector3(2, 3, 4));
  ExpectNear(turned.GetPosition(), Vector3(7, 8, 9), 0);
}

TEST(MatrixTest, SetDirectionBuildsAnUprightBasis) {
  Matrix level;
  level.SetPosition(1, 2, 3);
  level.SetDirection(Vector3(0, 0, 2));  // length kept in column 2
  ExpectNear(level.GetDirection(), Vector3(0, 0, 2), 0);
  ExpectNear(level.GetRight(), Vector3(1, 0, 0));
  ExpectNear(level.GetUp(), Vector3(0, 1, 0));
  ExpectNear(level.GetPosition(), Vector3(1, 2, 3), 0);

  Matrix vertical;
  // The right vector is the cross product of the up hint and the direction. With the default Y
  // hint that would be zero here, while the Z hint gives (0, 0, 1) x (0, 1, 0) = (-1, 0, 0).
  vertical.SetDirection(Vector3(0, 1, 0));  // up hint switches to Z
  ExpectNear(vertical.GetRight(), Vector3(-1, 0, 0));
  ExpectNear(vertical.GetUp(), Vector3(0, 0, 1));

  Matrix flipped;
  // The downward hint gives right = (-1, 0, 0), and direction x right would give up = (0, -1, 0).
  // Only up is then negated, so this basis is mirrored compared with the level one.
  flipped.SetDirection(Vector3(0, 0, 1), Vector3(0, -1, 0));  // the up vector is turned upright
  ExpectNear(flipped.GetUp(), Vector3(0, 1, 0));
  ExpectNear(flipped.GetRight(), Vector3(-1, 0, 0));
}

TEST(MatrixTest, DeterminantAndInverse) {
  Matrix m = SampleAffine();
  // The bottom row is (0, 0, 0, 1), so the 4x4 determinant equals that of the 3x3 part, here about
  // 2.841.
  const float expected3 = Det3(0.8f, -0.2f, 0.5f, 0.1f, 1.5f, -0.6f, -0.3f, 0.4f, 2.0f);
  EXPECT_NEAR(m.Determinant(), expected3, 1e-5f);

  Matrix inverse = m.Inverse();
  EXPECT_FALSE(inverse.IsIdentity());
  Matrix product;
  // This computes m x inverse. The point check further down covers the opposite order, applying m
  // first and then the inverse.
  Matrix::Multiply1(product, inverse, m);
  ExpectValuesNear(product, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-5f);

  const Vector3 p(1, 2, 3);
  ExpectNear(inverse.TransformPoint(m.TransformPoint(p)), p, 1e-4f);

  EXPECT_TRUE(Matrix::IDENTITY.Inverse().IsIdentity());

  // The bottom row is (1, 0, 0, 4), so an inverse that assumed an affine matrix would fail. The
  // determinant is 23.
  Matrix projective = FromValues({2, 0, 0, 1, 0, 3, 1, 0, 1, 0, 1, 0, 0, 1, 0, 4});
  Matrix::Multiply1(product, projective.Inverse(), projective);
  ExpectValuesNear(product, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-5f);
}

TEST(MatrixTest, SingularMatrixKeepsItsAdjugate) {
  // Column 1 is zero, so only the cofactors of that column survive: row 1 of the adjugate.
  Matrix m = FromValues({1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 9, 2, 1, 3, 5});
  EXPECT_EQ(m.Determinant(), 0.0f);
  // Cofactor (r, 1) with rows != r and columns 0, 2, 3; element (r, c) is value r + 4c.
  const float* v = m.GetValues();
  auto at = [&](int r, int c) { return v[r + 4 * c]; };
  float cof[4];
  for (int r = 0; r < 4; ++r) {
    int rows[3], k = 0;
    for (int i = 0; i < 4; ++i) {
      if (i != r) rows[k++] = i;
    }
    const float minor = Det3(at(rows[0], 0), at(rows[0], 2), at(rows[0], 3), at(rows[1], 0), at(rows[1], 2),
                             at(rows[1], 3), at(rows[2], 0), at(rows[2], 2), at(rows[2], 3));
    // The sign alternates with r + 1. For r = 0 the minor is -3, so the cofactor is 3 and ends up
    // in value 1 of the result. With a determinant of 0 there is no division, and the adjugate
    // stays unscaled.
    cof[r] = ((r + 1) % 2 == 0) ? minor : -minor;
  }
  m.Invert();
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      const float expected = r == 1 ? cof[c] : 0.0f;  // adj(r, c) = cofactor(c, r)
      EXPECT_NEAR(m.GetValues()[r + 4 * c], expected, 1e-4f) << r << "," << c;
    }
  }
}

TEST(MatrixTest, TransposeAndOrtho) {
  Matrix m = FromValues({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  m.Transpose();
  ExpectValuesNear(m, {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}, 0);

  Matrix ortho;
  // The Y range runs from 480 to 0, which flips the axis: y = 0 maps to 1 and y = 480 maps to 480
  // * (-2 / 480) + 1 = -1.
  ortho.SetOrtho(0, 320, 480, 0, -1, 1);
  EXPECT_FALSE(ortho.IsIdentity());
  ExpectValuesNear(ortho, {2.0f / 320, 0, 0, 0, 0, -2.0f / 480, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1});
  ExpectNear(ortho.TransformPoint(Vector3(0, 0, 0)), Vector3(-1, 1, 0));
  ExpectNear(ortho.TransformPoint(Vector3(320, 480, 0)), Vector3(1, -1, 0));
}

}  // namespace
