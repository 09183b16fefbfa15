# Recreates the folder that holds every test's HOME.
set(root ${CMAKE_ARGV3})
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root})
