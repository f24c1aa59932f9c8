#pragma once
#include <vector>

namespace nv {

// Dense matrix of doubles stored row after row. Every operation returns a new
// matrix and reports through the library error state (liberror.h); a failure
// returns an empty matrix (or 0 for a scalar) and never throws. Routine names
// and codes: 129 an empty operand, 128 not square, 127 product sizes, 133
// difference sizes, 124 division by 0, 134 not a vector, 130 singular, 131 the
// determinant overflowed, 135 fewer real eigenvalues than rows, 136 an
// eigenvector not found.
class TMatrix {
 public:
  TMatrix() = default;
  // rows x cols zeros; no elements when either is 0.
  TMatrix(int rows, int cols);
  // rows x cols copied from values (row after row).
  TMatrix(int rows, int cols, const double* values);
  virtual ~TMatrix();
  TMatrix(const TMatrix&) = default;
  TMatrix& operator=(const TMatrix&) = default;
  TMatrix(TMatrix&&) = default;
  TMatrix& operator=(TMatrix&&) = default;

  // Element (row, column), both from 0; no bounds check.
  double& operator()(int row, int col) { return Items[static_cast<std::size_t>(row) * Cols + col]; }
  double operator()(int row, int col) const { return Items[static_cast<std::size_t>(row) * Cols + col]; }

  int Size() const { return Rows * Cols; }
  bool HasItems() const { return !Items.empty(); }
  bool IsSquare() const { return Rows == Cols; }
  void FillOnes();

  static TMatrix Identity(int n);
  // A row or column vector of n values as an n x n diagonal matrix
  // ("Diagonalize": 129, 134; code 0 on success).
  static TMatrix Diagonalize(const TMatrix& v);

  // By elimination with full pivoting ("Determinant": 129, 128, 131; 0).
  double Determinant() const;
  // Trace of the k-th power (k <= 1: of the matrix) ("Trace": 129, 128; 0).
  double Trace(int k = 1) const;
  // Square root of the sum of the squares of all elements ("Norm": 129; 0).
  double Norm() const;
  TMatrix Transpose() const;  // "Transpose": 129; 0
  // Inverse by Gauss-Jordan elimination with partial pivoting, O(n^3)
  // ("Invert": 129, 128; 130 when a pivot is 0 or not finite; 0).
  TMatrix Invert() const;
  // 1 x n row of the real eigenvalues, ascending, from the characteristic
  // polynomial; entries beyond the roots found stay 0 (state routine
  // "EigenValues": 129, 128, 135 with the row all the same; 0).
  TMatrix EigenValues() const;
  // n x n matrix whose column q is the eigenvector of eigenvalue q (ascending),
  // by inverse iteration from a vector of ones; D, when given, receives the
  // eigenvalues as a diagonal matrix. State routine "EigenVectors": 129, 128,
  // 136 with the eigenvalue as argument (no regular shift found, or the
  // iteration did not converge within its cap); a failure of a step it calls
  // keeps its code, the routine becoming "EigenVectors>>" + that step's name.
  TMatrix EigenVectors(TMatrix* D = nullptr) const;

  int Rows = 0;
  int Cols = 0;
  std::vector<double> Items;
};

// Element-wise difference ("TMatrix::operator-": 129, 133; the state is left
// alone on success).
TMatrix operator-(const TMatrix& a, const TMatrix& b);
// Product, a.Rows x b.Cols ("TMatrix::operator*": 129, 127; 0).
TMatrix operator*(const TMatrix& a, const TMatrix& b);
// Every element times s ("TMatrix::operator*": 129; 0).
TMatrix operator*(double s, const TMatrix& a);
TMatrix operator*(const TMatrix& a, double s);
// Every element divided by s ("TMatrix::operator/": 129, 124; the state is
// left alone on success).
TMatrix operator/(const TMatrix& a, double s);

}  // namespace nv
