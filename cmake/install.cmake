# Install rules and the CMake package (empty for now)
