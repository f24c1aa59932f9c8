# Benchmarks that need the Qt libraries of the suite.
if(TARGET dbfilter_bench)
  target_link_libraries(dbfilter_bench PRIVATE nvdbcomponents)
endif()

# The global-fit benchmark loads the plug-in libraries of <build>/Lib.
if(TARGET globalfit_bench)
  add_dependencies(globalfit_bench quadra dampen countwt exponential)
endif()

if(TARGET curvememo_bench)
  target_link_libraries(curvememo_bench PRIVATE halyardreaders)
endif()

# The experiment window benchmarks run the main program's window over the
# plug-in libraries of <build>/Lib; they have their own main (a QApplication).
if(TARGET experimentwindow_bench)
  target_link_libraries(experimentwindow_bench PRIVATE corvinaapp)
  add_dependencies(experimentwindow_bench quadra dampen countwt exponential)
endif()
