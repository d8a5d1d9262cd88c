/* halvik: the resource library. It holds resources only; this one export exists so that
   the library can be linked. */
void dummy(void) {}
