/*
 * Starts the program by handing its title and WinMain to RunProgram.
 */
#include "platform/programapplication.h"
#include "quillon/quillonprogram.h"

int main(int argc, char** argv) {
  return nv::RunProgram(argc, argv, nv::quillon::kQuillonTitle, nv::quillon::WinMain);
}
