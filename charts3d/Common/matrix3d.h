#pragma once

namespace nv {

// 4x4 single-precision matrix in the row-vector convention of the chart
// library: a point p becomes p x M, and A x B applies A first. m[row][column];
// the memory layout is the column-major layout OpenGL loads directly.
struct TD3DMatrix {
  float m[4][4] = {};
};

struct TD3DVector3 {
  float x = 0;
  float y = 0;
  float z = 0;
};

// A viewport in pixels, y downward from the top, depth range MinZ..MaxZ.
struct TD3DViewport {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  float MinZ = 0;
  float MaxZ = 1;
};

// The matrix helpers of the library; every function writes and returns *out.
TD3DMatrix* MatrixIdentity(TD3DMatrix* out);
// out = a x b (out may be a or b).
TD3DMatrix* MatrixMultiply(TD3DMatrix* out, const TD3DMatrix& a, const TD3DMatrix& b);
TD3DMatrix* MatrixScaling(TD3DMatrix* out, float sx, float sy, float sz);
TD3DMatrix* MatrixTranslation(TD3DMatrix* out, float x, float y, float z);
// Rotation about an axis through the origin (normalised here), angle in radians.
TD3DMatrix* MatrixRotationAxis(TD3DMatrix* out, const TD3DVector3& axis, float angle);
// Roll about z first, then pitch about x, then yaw about y (radians).
TD3DMatrix* MatrixRotationYawPitchRoll(TD3DMatrix* out, float yaw, float pitch, float roll);
// Right-handed camera at eye looking at target.
TD3DMatrix* MatrixLookAtRH(TD3DMatrix* out, const TD3DVector3& eye, const TD3DVector3& target,
                           const TD3DVector3& up);
// Right-handed projections; depth is mapped to 0 (near plane) .. 1 (far plane).
TD3DMatrix* MatrixOrthoOffCenterRH(TD3DMatrix* out, float l, float r, float b, float t, float zn, float zf);
TD3DMatrix* MatrixPerspectiveOffCenterRH(TD3DMatrix* out, float l, float r, float b, float t, float zn,
                                         float zf);
TD3DMatrix* MatrixPerspectiveRH(TD3DMatrix* out, float w, float h, float zn, float zf);
TD3DMatrix* MatrixPerspectiveFovRH(TD3DMatrix* out, float fovy, float aspect, float zn, float zf);

// Projects v through world x view x projection onto the viewport: x and y in
// pixels (y downward), z in the viewport's depth range.
TD3DVector3* Vec3Project(TD3DVector3* out, const TD3DVector3& v, const TD3DViewport& viewport,
                         const TD3DMatrix& projection, const TD3DMatrix& view, const TD3DMatrix& world);

}  // namespace nv
