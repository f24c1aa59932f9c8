/*
 * Builds and combines transformation matrices for points multiplied as rows, which puts
 * translation in row 3 and the perspective divisor in column 3. The builders overwrite all sixteen
 * elements, so *out needs no preparation. MatrixMultiply works through a local result, and the
 * functions that chain products in place depend on that. The projections divide by their extents
 * and by zn - zf, so those must not be zero.
 */
#include "charts3d/Common/matrix3d.h"

#include <cmath>

namespace nv {

namespace {

// A zero vector comes back unchanged, which avoids a division by zero but means the result is not
// unit length in that case.
TD3DVector3 Normal(const TD3DVector3& v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (len == 0) {
    return v;
  }
  return {v.x / len, v.y / len, v.z / len};
}

TD3DVector3 Cross(const TD3DVector3& a, const TD3DVector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const TD3DVector3& a, const TD3DVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

TD3DMatrix* MatrixIdentity(TD3DMatrix* out) {
  *out = TD3DMatrix{};
  for (int i = 0; i < 4; ++i) {
    out->m[i][i] = 1;
  }
  return out;
}

TD3DMatrix* MatrixMultiply(TD3DMatrix* out, const TD3DMatrix& a, const TD3DMatrix& b) {
  // The product is collected in r because out may be a or b; writing directly would overwrite
  // elements that later sums still read.
  TD3DMatrix r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r.m[i][j] =
          a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    }
  }
  *out = r;
  return out;
}

TD3DMatrix* MatrixScaling(TD3DMatrix* out, float sx, float sy, float sz) {
  MatrixIdentity(out);
  out->m[0][0] = sx;
  out->m[1][1] = sy;
  out->m[2][2] = sz;
  return out;
}

TD3DMatrix* MatrixTranslation(TD3DMatrix* out, float x, float y, float z) {
  MatrixIdentity(out);
  out->m[3][0] = x;
  out->m[3][1] = y;
  out->m[3][2] = z;
  return out;
}

TD3DMatrix* MatrixRotationAxis(TD3DMatrix* out, const TD3DVector3& axis, float angle) {
  const TD3DVector3 v = Normal(axis);
  const float s = std::sin(angle);
  const float c = std::cos(angle);
  const float t = 1 - c;
  MatrixIdentity(out);
  // With axis (0,0,1) and a quarter turn, s = 1, c = 0 and t = 1: row 0 becomes (0,1,0), so the x
  // axis turns onto the y axis.
  out->m[0][0] = t * v.x * v.x + c;
  out->m[1][0] = t * v.x * v.y - s * v.z;
  out->m[2][0] = t * v.x * v.z + s * v.y;
  out->m[0][1] = t * v.y * v.x + s * v.z;
  out->m[1][1] = t * v.y * v.y + c;
  out->m[2][1] = t * v.y * v.z - s * v.x;
  out->m[0][2] = t * v.z * v.x - s * v.y;
  out->m[1][2] = t * v.z * v.y + s * v.x;
  out->m[2][2] = t * v.z * v.z + c;
  return out;
}

TD3DMatrix* MatrixRotationYawPitchRoll(TD3DMatrix* out, float yaw, float pitch, float roll) {
  const float sy = std::sin(yaw), cy = std::cos(yaw);
  const float sp = std::sin(pitch), cp = std::cos(pitch);
  const float sr = std::sin(roll), cr = std::cos(roll);
  // The three matrices use the same sign convention as MatrixRotationAxis about z, x and y.
  TD3DMatrix rz, rx, ry;
  MatrixIdentity(&rz);
  rz.m[0][0] = cr;
  rz.m[0][1] = sr;
  rz.m[1][0] = -sr;
  rz.m[1][1] = cr;
  MatrixIdentity(&rx);
  rx.m[1][1] = cp;
  rx.m[1][2] = sp;
  rx.m[2][1] = -sp;
  rx.m[2][2] = cp;
  MatrixIdentity(&ry);
  ry.m[0][0] = cy;
  ry.m[0][2] = -sy;
  ry.m[2][0] = sy;
  ry.m[2][2] = cy;
  MatrixMultiply(out, rz, rx);
  return MatrixMultiply(out, *out, ry);
}

TD3DMatrix* MatrixLookAtRH(TD3DMatrix* out, const TD3DVector3& eye, const TD3DVector3& target,
                           const TD3DVector3& up) {
  // The z axis points from the target back to the eye, so visible points have negative z in view
  // space. The eye must differ from the target and up must not be parallel to the view direction,
  // otherwise an axis becomes zero.
  const TD3DVector3 zaxis = Normal({eye.x - target.x, eye.y - target.y, eye.z - target.z});
  const TD3DVector3 xaxis = Normal(Cross(up, zaxis));
  const TD3DVector3 yaxis = Cross(zaxis, xaxis);
  MatrixIdentity(out);
  out->m[0][0] = xaxis.x;
  out->m[1][0] = xaxis.y;
  out->m[2][0] = xaxis.z;
  out->m[0][1] = yaxis.x;
  out->m[1][1] = yaxis.y;
  out->m[2][1] = yaxis.z;
  out->m[0][2] = zaxis.x;
  out->m[1][2] = zaxis.y;
  out->m[2][2] = zaxis.z;
  // Row 3 moves the eye to the origin. With eye (0,0,5), target (0,0,0) and up (0,1,0) it is
  // (0,0,-5), so the target lands at z = -5.
  out->m[3][0] = -Dot(xaxis, eye);
  out->m[3][1] = -Dot(yaxis, eye);
  out->m[3][2] = -Dot(zaxis, eye);
  return out;
}

TD3DMatrix* MatrixOrthoOffCenterRH(TD3DMatrix* out, float l, float r, float b, float t, float zn, float zf) {
  MatrixIdentity(out);
  out->m[0][0] = 2 / (r - l);
  out->m[1][1] = 2 / (t - b);
  // For zn = 1 and zf = 11 both depth terms are -0.1: z = -1 gives 0 and z = -11 gives 1.
  out->m[2][2] = 1 / (zn - zf);
  out->m[3][0] = (l + r) / (l - r);
  out->m[3][1] = (t + b) / (b - t);
  out->m[3][2] = zn / (zn - zf);
  return out;
}

TD3DMatrix* MatrixPerspectiveOffCenterRH(TD3DMatrix* out, float l, float r, float b, float t, float zn,
                                         float zf) {
  *out = TD3DMatrix{};
  out->m[0][0] = 2 * zn / (r - l);
  out->m[1][1] = 2 * zn / (t - b);
  out->m[2][0] = (l + r) / (r - l);
  out->m[2][1] = (t + b) / (t - b);
  out->m[2][2] = zf / (zn - zf);
  // This makes w equal to -z, the distance in front of the eye. For zn = 1 and zf = 3 both depth
  // terms are -1.5, so z = -3 gives 3, and dividing by w = 3 gives 1.
  out->m[2][3] = -1;
  out->m[3][2] = zn * zf / (zn - zf);
  return out;
}

TD3DMatrix* MatrixPerspectiveRH(TD3DMatrix* out, float w, float h, float zn, float zf) {
  *out = TD3DMatrix{};
  // w and h are the size of the view on the near plane, centred on the axis, so the off-centre
  // terms drop out.
  out->m[0][0] = 2 * zn / w;
  out->m[1][1] = 2 * zn / h;
  out->m[2][2] = zf / (zn - zf);
  out->m[2][3] = -1;
  out->m[3][2] = zn * zf / (zn - zf);
  return out;
}

TD3DMatrix* MatrixPerspectiveFovRH(TD3DMatrix* out, float fovy, float aspect, float zn, float zf) {
  *out = TD3DMatrix{};
  // fovy is the full vertical angle in radians; a right angle gives a scale of 1.
  const float yscale = 1 / std::tan(fovy / 2);
  out->m[0][0] = yscale / aspect;
  out->m[1][1] = yscale;
  out->m[2][2] = zf / (zn - zf);
  out->m[2][3] = -1;
  out->m[3][2] = zn * zf / (zn - zf);
  return out;
}

TD3DVector3* Vec3Project(TD3DVector3* out, const TD3DVector3& v, const TD3DViewport& viewport,
                         const TD3DMatrix& projection, const TD3DMatrix& view, const TD3DMatrix& world) {
  TD3DMatrix m;
  MatrixMultiply(&m, world, view);
  MatrixMultiply(&m, m, projection);
  float p[4];
  for (int j = 0; j < 4; ++j) {
    p[j] = v.x * m.m[0][j] + v.y * m.m[1][j] + v.z * m.m[2][j] + m.m[3][j];
  }
  // A point in the plane of the eye has w = 0 and is left undivided.
  if (p[3] != 0) {
    p[0] /= p[3];
    p[1] /= p[3];
    p[2] /= p[3];
  }
  // In a viewport 200 wide at X = 0, -1 maps to 0, 0 to 100 and 1 to 200; y is mirrored because
  // pixels count downward.
  out->x = viewport.X + (1 + p[0]) * viewport.Width / 2;
  out->y = viewport.Y + (1 - p[1]) * viewport.Height / 2;
  out->z = viewport.MinZ + p[2] * (viewport.MaxZ - viewport.MinZ);
  return out;
}

}  // namespace nv
