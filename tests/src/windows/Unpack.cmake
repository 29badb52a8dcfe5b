# Packs the program folder as the README says (cpack -G ZIP in the build folder), unpacks the ZIP
# into OUT and checks that the folder holds what the program needs, and no client library.
#   cmake -DBUILD=<build folder> -DOUT=<folder> -DCPACK=<cpack> -P Unpack.cmake
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CPACK} -G ZIP -B ${OUT}/pack WORKING_DIRECTORY ${BUILD}
                RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(failed)
  message(FATAL_ERROR "cpack -G ZIP failed:\n${log}")
endif()
file(GLOB zip ${OUT}/pack/*.zip)
list(LENGTH zip count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} ZIP files: ${zip}")
endif()
file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${OUT})
file(GLOB folder LIST_DIRECTORIES true ${OUT}/Tavolix-*)
foreach(file Prg_Tavolix.exe database.txt Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll
             platforms/qwindows.dll styles/qwindowsvistastyle.dll
             libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  if(NOT EXISTS ${folder}/${file})
    message(FATAL_ERROR "the program folder lacks ${file}")
  endif()
endforeach()
if(EXISTS ${folder}/gds32.dll OR EXISTS ${folder}/fbclient.dll)
  message(FATAL_ERROR "the program folder holds a client library")
endif()
message(STATUS "program folder: ${folder}")
