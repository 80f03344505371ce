# Desktop integration and the Debian package. `cmake --install` lays the programs out as a system installs them
# (bin/, share/veltrane/, the desktop entry, icons, metainfo, man pages, bash completion, share/doc/veltrane/), and
# `cpack -G DEB` in a build tree packs that layout below /usr into veltrane_VERSION_ARCH.deb.
set(VELTRANE_APP_ID com.kestrelby.Veltrane) # desktop entry, icon and metainfo share this name
set(VELTRANE_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(VELTRANE_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
set(VELTRANE_DOC_DIR share/doc/veltrane) # the package's name, whatever the project is called
set(VELTRANE_PROGRAMS veltrane-cli)
if(VELTRANE_BUILD_GUI)
    list(APPEND VELTRANE_PROGRAMS veltrane)
endif()

# The programs resolve every relocation at start and then make them read-only, as Debian links its own. A stripped
# install (cpack, cmake --install --strip) also drops the compiler's notes, as Debian's own packaging does; these rules
# come last, after the programs are installed.
foreach(program ${VELTRANE_PROGRAMS})
    target_link_options(${program} PRIVATE LINKER:-z,relro LINKER:-z,now)
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${program}\"
                            COMMAND_ERROR_IS_FATAL ANY)
        endif()")
endforeach()

if(VELTRANE_BUILD_GUI)
    install(FILES ${VELTRANE_PACKAGING_DIR}/${VELTRANE_APP_ID}.desktop DESTINATION share/applications)
    install(FILES ${VELTRANE_PACKAGING_DIR}/${VELTRANE_APP_ID}.svg DESTINATION share/icons/hicolor/scalable/apps)
    install(FILES ${VELTRANE_PACKAGING_DIR}/${VELTRANE_APP_ID}.png DESTINATION share/icons/hicolor/256x256/apps)
    install(FILES ${VELTRANE_PACKAGING_DIR}/${VELTRANE_APP_ID}.metainfo.xml DESTINATION share/metainfo)
endif()
install(FILES ${VELTRANE_PACKAGING_DIR}/veltrane-cli.bash-completion
        DESTINATION share/bash-completion/completions RENAME veltrane-cli)

# Files compressed at build time: gzip -9n gives the same bytes on every build (no name, no time stamp).
set(VELTRANE_PACKAGING_OUTPUTS ${VELTRANE_PACKAGING_OUT}/changelog.gz)
add_custom_command(OUTPUT ${VELTRANE_PACKAGING_OUT}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VELTRANE_PACKAGING_OUT}
    COMMAND sh -c "gzip -9n <\"$0\" >\"$1\"" ${VELTRANE_PACKAGING_DIR}/changelog ${VELTRANE_PACKAGING_OUT}/changelog.gz
    DEPENDS ${VELTRANE_PACKAGING_DIR}/changelog
    COMMENT "Compressing the changelog"
    VERBATIM)
install(FILES ${VELTRANE_PACKAGING_DIR}/copyright ${VELTRANE_PACKAGING_OUT}/changelog.gz DESTINATION ${VELTRANE_DOC_DIR})

# Man pages come from the built programs' own --help and --version, so they always say what the programs do.
find_program(VELTRANE_HELP2MAN help2man)
if(VELTRANE_HELP2MAN)
    set(VELTRANE_MAN_SUMMARY_veltrane-cli "find fuzzy duplicate cells in workbooks and mark them in place")
    set(VELTRANE_MAN_SUMMARY_veltrane "find fuzzy duplicate cells in workbooks and mark them in place, in a window")
    set(VELTRANE_MAN_PAGES)
    foreach(program ${VELTRANE_PROGRAMS})
        set(page ${VELTRANE_PACKAGING_OUT}/${program}.1.gz)
        add_custom_command(OUTPUT ${page}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${VELTRANE_PACKAGING_OUT}
            COMMAND ${VELTRANE_PACKAGING_DIR}/make-manpage.sh $<TARGET_FILE:${program}>
                    ${VELTRANE_MAN_SUMMARY_${program}} ${VELTRANE_PACKAGING_DIR}/${program}.h2m ${page}
            DEPENDS ${program} ${VELTRANE_PACKAGING_DIR}/make-manpage.sh ${VELTRANE_PACKAGING_DIR}/man-help.sh
                    ${VELTRANE_PACKAGING_DIR}/${program}.h2m
            COMMENT "Writing the man page of ${program}"
            VERBATIM)
        list(APPEND VELTRANE_MAN_PAGES ${page})
    endforeach()
    list(APPEND VELTRANE_PACKAGING_OUTPUTS ${VELTRANE_MAN_PAGES})
    install(FILES ${VELTRANE_MAN_PAGES} DESTINATION share/man/man1)
else()
    message(WARNING "help2man was not found: the man pages are not built or installed (apt-get install help2man)")
endif()
add_custom_target(veltrane_packaging_files ALL DEPENDS ${VELTRANE_PACKAGING_OUTPUTS})

# The Debian package. Its Depends are worked out by dpkg-shlibdeps (dpkg-dev) from the libraries the programs link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltrane)
set(CPACK_PACKAGE_VENDOR Kestrelby)
set(CPACK_PACKAGE_CONTACT "Kestrelby <support@kestrelby.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find fuzzy duplicate cells in spreadsheet workbooks and mark them")
# The extended description: lines of at most 80 characters, as package tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "Veltrane compares the cells of Excel workbooks (.xlsx, .xlsm, .xltx, .xltm)
and marks every cell whose text matches another one's by at least a chosen
percentage with a thick coloured frame and a fill, one colour per group of
matches, in the workbook itself. It compares within one range or one range
against another, over a whole list of workbooks, and changes nothing in a
workbook but the cells it marks.

The package holds the desktop program veltrane and veltrane-cli, which runs
the same comparison without a display, with sample workbooks, man pages and
bash completion.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.kestrelby.com/veltrane)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window asks for Arial; fontconfig gives it Liberation Sans, which has the same metrics.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation2)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
