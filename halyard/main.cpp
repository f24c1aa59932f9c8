/*
 * Hands RunProgram the arguments, the program's title and its run function.
 */
#include "halyard/halyardprogram.h"
#include "platform/programapplication.h"

int main(int argc, char** argv) {
  return nv::RunProgram(argc, argv, nv::halyard::HalyardTitle, nv::halyard::RunHalyard);
}
