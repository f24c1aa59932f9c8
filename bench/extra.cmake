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

# Loading a stored analysis: the main program's database module.
if(TARGET storedanalysis_bench)
  target_link_libraries(storedanalysis_bench PRIVATE corvinaapp nvanalysisdb halyarddb)
endif()
