# Pictures as data: veltrane_pictures(TARGET lib DIR folder SYMBOL fn
# NAMESPACE ns) embeds every .svg and .png of a program's res/ folder into
# lib at build time, reachable as ns::fn() (a span of ui::PictureFile) for
# ui::RegisterPictures.
function(veltrane_pictures)
  cmake_parse_arguments(P "" "TARGET;DIR;SYMBOL;NAMESPACE" "" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${P_DIR}/*.svg
       ${PROJECT_SOURCE_DIR}/${P_DIR}/*.png)
  set(out ${PROJECT_BINARY_DIR}/generated/${P_TARGET}_pictures.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DSYMBOL=${P_SYMBOL} -DNAMESPACE=${P_NAMESPACE}
            "-DFILES=${files}" -P ${PROJECT_SOURCE_DIR}/cmake/embed_pictures.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/embed_pictures.cmake
    COMMENT "Embedding the pictures of ${P_DIR}"
    VERBATIM)
  target_sources(${P_TARGET} PRIVATE ${out})
endfunction()
