# The program, its launcher entry, icon and AppStream data, installed in the
# standard places; and the icon laid out beside the built program so a build
# that runs from its build folder finds it too.
set(tovira_resources ${PROJECT_SOURCE_DIR}/resources)
set(tovira_icon_sizes 16 24 32 48 64 128 256)

install(TARGETS tovira RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${tovira_resources}/com.halvern.tovira.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${tovira_resources}/com.halvern.tovira.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS tovira_icon_sizes)
  set(icon_folder icons/hicolor/${size}x${size}/apps)
  set(icon ${tovira_resources}/${icon_folder}/com.halvern.tovira.png)
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/${icon_folder})
  configure_file(${icon} ${CMAKE_BINARY_DIR}/share/${icon_folder}/com.halvern.tovira.png COPYONLY)
endforeach()
