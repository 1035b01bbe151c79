// Compiled only to build a precompiled header that test programs share.
