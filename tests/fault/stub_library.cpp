// The whole of a stand-in library: a name the dynamic loader can map, and no call of the library
// whose name it takes.
extern "C" int twinspot_stub_library() {
  return 0;
}
