# The Windows installer and the portable zip (packaging/windows), built twice by the test itself,
# then installed and uninstalled under Wine in a prefix of the test's own.
find_program(PATHPLOT_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(PATHPLOT_PYTHON NAMES python3 REQUIRED)
include(${PROJECT_SOURCE_DIR}/packaging/windows/notices.cmake)
# Each class on its own, in a prefix of its own: the installer as built (install.windows), a newer
# version over an older and back (install.windows.upgrade), the Start-menu entry started in X
# (install.windows.shortcut); the last two each install in Wine from nothing: long.
set(msi_test ${PATHPLOT_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/msi_test.py
    --package ${PROJECT_SOURCE_DIR}/packaging/windows/package.py
    --pathplot $<TARGET_FILE:pathplot> --check $<TARGET_FILE:pathplot-check>
    --strip ${CMAKE_STRIP} --version ${PROJECT_VERSION} ${PATHPLOT_NOTICE_ARGUMENTS})
add_test(NAME install.windows COMMAND ${msi_test} InstallerTest)
set_tests_properties(install.windows PROPERTIES LABELS "install;windows" TIMEOUT 600)
add_test(NAME install.windows.upgrade COMMAND ${msi_test} UpgradeTest)
add_test(NAME install.windows.shortcut COMMAND ${msi_test} ShortcutTest)
set_tests_properties(install.windows.upgrade install.windows.shortcut
                     PROPERTIES LABELS "install;windows;long" TIMEOUT 600)

# What the two programs carry in their files: imports, PE hardening, resources.
add_test(NAME install.windows.programs
         COMMAND ${PATHPLOT_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/exe_test.py
                 --pathplot $<TARGET_FILE:pathplot> --check $<TARGET_FILE:pathplot-check>
                 --form ${PROJECT_SOURCE_DIR}/src/unit1.form --objdump ${CMAKE_OBJDUMP}
                 --version ${PROJECT_VERSION})
set_tests_properties(install.windows.programs PROPERTIES LABELS "install;windows" TIMEOUT 60)
