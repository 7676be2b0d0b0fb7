#!/bin/sh
# Runs a test process with a data folder of its own. The log file is named
# by the millisecond its process started in, and the cases of one binary
# start side by side: in a shared folder two of them could write one file
# and read each other's lines.
XDG_DATA_HOME="$XDG_DATA_HOME/$$"
export XDG_DATA_HOME
exec "$@"
