# Recreates the folder that holds every test's HOME, and the short private
# folder (0700) that holds every test's runtime folder.
set(root ${CMAKE_ARGV3})
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root})
set(runtime ${CMAKE_ARGV4})
if(runtime)
  file(REMOVE_RECURSE ${runtime})
  file(MAKE_DIRECTORY ${runtime})
  file(CHMOD ${runtime} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endif()
