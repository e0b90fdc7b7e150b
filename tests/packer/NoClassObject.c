/* A library without DllGetClassObject: what a wrong file named as the packer looks like. */
__declspec(dllexport) int NoClassObjectAnswer(void) { return 42; }
