// The program that owns the test programs' precompiled header (VV_PCH): built only for it, never
// run as a test.
int main() {
    return 0;
}
