// The module's exported entry points, with C linkage. Each one catches every failure: no
// exception ever crosses the module boundary.
