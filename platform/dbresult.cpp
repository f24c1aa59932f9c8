/*
 * Turns a caught exception into a plain TDbFailure by rethrowing it and reading its type.
 */
#include "platform/dbresult.h"

#include "platform/dberror.h"

namespace nv {

TDbFailure FailureOf(std::exception_ptr exception) {
  TDbFailure failure;
  failure.cause = exception;
  try {
    // The handlers run from derived to base, so an engine error keeps its code. The pointer must
    // not be null.
    std::rethrow_exception(exception);
  } catch (const EConnectionLost& e) {
    failure.lost = true;
    failure.message = QString::fromUtf8(e.what());
  } catch (const EDBEngineError& e) {
    failure.code = e.ErrorCode();
    failure.message = e.Message();
  } catch (const EDatabaseError& e) {
    failure.message = e.Message();
  } catch (const std::exception& e) {
    failure.message = QString::fromUtf8(e.what());
  } catch (...) {
    failure.message = QStringLiteral("Unknown error.");
  }
  return failure;
}

}  // namespace nv
