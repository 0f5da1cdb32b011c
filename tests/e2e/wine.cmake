# pathplot.exe end to end under Wine in Xvfb (wine_e2e_test.py), one CTest test per test method.
# They share a Wine prefix of their own, made once by the fixture, and each ends the prefix's
# wineserver when it is done: they run one at a time. The surface is compared with the Linux
# build's pathplot-check, from the dev preset's build beside this one.
find_program(PATHPLOT_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(PATHPLOT_PYTHON NAMES python3 REQUIRED)
set(PATHPLOT_LINUX_CHECK ${PROJECT_SOURCE_DIR}/build-dev/src/pathplot-check
    CACHE FILEPATH "The Linux build's pathplot-check, whose pictures the Windows window must show")

# Asks the program's windows, from inside the same wineserver, what X cannot show.
add_executable(win32_probe win32_probe.cpp)
target_compile_definitions(win32_probe PRIVATE UNICODE _UNICODE)
# Its texts come to UTF-8 by the program's own rule.
target_link_libraries(win32_probe PRIVATE pathplot_system)

set(prefix ${CMAKE_CURRENT_BINARY_DIR}/wine-e2e)
set(script ${CMAKE_CURRENT_SOURCE_DIR}/wine_e2e_test.py)
add_test(NAME e2e.wine.prefix COMMAND ${PATHPLOT_PYTHON} ${script} --prefix ${prefix} --prepare)
set_tests_properties(e2e.wine.prefix PROPERTIES LABELS "e2e;windows" TIMEOUT 300
                     FIXTURES_SETUP wine_e2e RESOURCE_LOCK wine_e2e)
pathplot_unittest_cases(${script} cases)
foreach(case IN LISTS cases)
  add_test(NAME e2e.wine.${case}
           COMMAND ${PATHPLOT_PYTHON} ${script} --pathplot $<TARGET_FILE:pathplot>
                   --probe $<TARGET_FILE:win32_probe> --check ${PATHPLOT_LINUX_CHECK}
                   --prefix ${prefix} --artifacts ${CMAKE_CURRENT_BINARY_DIR}/artifacts ${case})
  set_tests_properties(e2e.wine.${case} PROPERTIES LABELS "e2e;windows" TIMEOUT 120
                       SKIP_RETURN_CODE 77 FIXTURES_REQUIRED wine_e2e RESOURCE_LOCK wine_e2e)
endforeach()
