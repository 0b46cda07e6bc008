#include "app/startup.h"

int main(int argc, char** argv) { return Mavrin_Main(argc, argv); }
