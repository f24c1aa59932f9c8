# Copies the help books from SOURCE to DEST, replacing what DEST held.
file(REMOVE_RECURSE ${DEST})
file(GLOB_RECURSE files RELATIVE ${SOURCE} ${SOURCE}/*.html ${SOURCE}/*.css ${SOURCE}/*.png)
foreach(f ${files})
  get_filename_component(dir ${DEST}/${f} DIRECTORY)
  file(COPY ${SOURCE}/${f} DESTINATION ${dir})
endforeach()
