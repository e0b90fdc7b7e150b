/* Resource carrier for the version-reading tests. */
int VerResMarker(void) { return 1; }
