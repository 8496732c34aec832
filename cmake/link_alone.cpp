// The entry of a layer linked on its own (see CMakeLists.txt): it only has to link.
int main() { return 0; }
