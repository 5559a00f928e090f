// The entry point of the program kr.
int kr_main(int argc, char** argv);

int main(int argc, char** argv) { return kr_main(argc, argv); }
