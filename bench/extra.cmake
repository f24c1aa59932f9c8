# The global-fit benchmark loads the plug-in libraries of <build>/Lib.
if(TARGET globalfit_bench)
  add_dependencies(globalfit_bench quadra dampen countwt exponential)
endif()
