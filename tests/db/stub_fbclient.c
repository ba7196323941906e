/* A stand-in client library that lacks almost every entry point. */
int fb_interpret(char* buffer, unsigned size, const void** status) {
    (void)buffer;
    (void)size;
    (void)status;
    return 0;
}
