# A package for trying an update in the demo build, written into the build
# folder by the project's own writer; the package folder stays untouched.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ORV_DEMO_SAMPLE_VERSION 1.11.0)
set(ORV_DEMO_SAMPLE ${CMAKE_CURRENT_BINARY_DIR}/demo/gateway-${ORV_DEMO_SAMPLE_VERSION}.fpk)
add_custom_command(
  OUTPUT ${ORV_DEMO_SAMPLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/demo
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/make-package ${ORV_DEMO_SAMPLE_VERSION} ${ORV_DEMO_SAMPLE}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make-package ${CMAKE_SOURCE_DIR}/tests/packages/write_package.py
  COMMENT "Writing the demo's sample package"
  VERBATIM)
add_custom_target(orv_demo_sample DEPENDS ${ORV_DEMO_SAMPLE})
set_target_properties(orv_demo_sample PROPERTIES ORV_PACKAGE ${ORV_DEMO_SAMPLE})
add_dependencies(orv-update-utility-demo orv_demo_sample)
