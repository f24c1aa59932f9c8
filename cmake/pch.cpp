// Holds a precompiled header that targets of its kind reuse.
int main() { return 0; }
