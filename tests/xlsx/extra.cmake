# The LibreOffice check of the saved corpus copies: skipped (exit 77) where soffice is not installed.
add_test(NAME xlsx_libreoffice_check
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/xlsx/libreoffice_check.sh $<TARGET_FILE:xlsx_CorpusRoundTripTest>)
set_tests_properties(xlsx_libreoffice_check PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1800)
