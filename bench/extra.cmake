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

if(TARGET templatecopy_bench)
  target_link_libraries(templatecopy_bench PRIVATE quillonapp nvanalysisdb nvdbcomponents)
endif()

# The template benchmark makes exponential models from <build>/Lib.
if(TARGET templatetext_bench)
  add_dependencies(templatetext_bench exponential)
endif()

if(TARGET quillonwindow_bench)
  target_link_libraries(quillonwindow_bench PRIVATE quillonapp nvanalysisdb nvplatform)
endif()
