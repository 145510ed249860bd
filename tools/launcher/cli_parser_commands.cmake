# Writes the launcher's list of the light program's commands: the names registered with
# LUMORA_CLI_COMMAND in the program's command files. Run at build time whenever one of them
# changes; the header is rewritten only when the list does, so an edit elsewhere in those files
# rebuilds nothing.
#   cmake -DOUTPUT=header -DPROGRAM=name -DFILES="a.cpp;b.cpp" -P cli_parser_commands.cmake
set(names "")
foreach(file IN LISTS FILES)
    file(READ "${file}" text)
    string(REGEX MATCHALL "LUMORA_CLI_COMMAND\\(\"[^\"]+\"" registrations "${text}")
    foreach(registration IN LISTS registrations)
        string(REGEX REPLACE "^LUMORA_CLI_COMMAND\\((\"[^\"]+\")$" "\\1" name "${registration}")
        string(APPEND names "${name}, ")
    endforeach()
endforeach()
if(names STREQUAL "")
    message(FATAL_ERROR "${PROGRAM}: no commands found in ${FILES}")
endif()
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT
"// Generated from the commands registered in ${PROGRAM} (tools/launcher/cli_parser_commands.cmake).
#pragma once
namespace lumora::cli_parsers {
inline constexpr const char* kCommands[] = {${names}};
inline constexpr const char* kProgram = \"${PROGRAM}\";
} // namespace lumora::cli_parsers
" @ONLY)
