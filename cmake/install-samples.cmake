# Installed with the tool, in DATADIR/zorbel-otp/: the sample dumps as the build made
# them (samples/, the sample lot in samples/lot/), the descriptions they were built
# from (descriptions/, where a description's "base" names its neighbour), and the
# limits file with a rule of every kind (limits.json). Dumps and descriptions lie apart, as the
# tool takes every file of a folder it is given for a dump.
set(ZORBEL_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/zorbel-otp)
install(DIRECTORY ${ZORBEL_SAMPLE_DIR}/ DESTINATION ${ZORBEL_INSTALL_DATA_DIR}/samples
  COMPONENT tool FILES_MATCHING PATTERN "*.bin")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/ DESTINATION ${ZORBEL_INSTALL_DATA_DIR}/descriptions
  COMPONENT tool FILES_MATCHING PATTERN "*.json" PATTERN "limits.json" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/samples/limits.json DESTINATION ${ZORBEL_INSTALL_DATA_DIR}
  COMPONENT tool)
