/*
 * Starts the program with its title and hands StartBramwell to RunProgram.
 */
#include "bramwell/startup.h"
#include "platform/programapplication.h"

int main(int argc, char** argv) {
  return nv::RunProgram(argc, argv, QString::fromLatin1(nv::bramwell::kBramwellTitle),
                        nv::bramwell::StartBramwell);
}
