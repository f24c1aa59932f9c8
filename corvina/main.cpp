/*
 * Starts the program by handing its title and WinMain to RunProgram.
 */
#include "corvina/corvinaprogram.h"
#include "platform/programapplication.h"

int main(int argc, char** argv) { return nv::RunProgram(argc, argv, nv::kCorvinaTitle, nv::WinMain); }
