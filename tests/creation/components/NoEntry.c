/* A library that carries a type library but exports no class-object entry point. */
int LintraTestNoEntryMarker = 1;
