/*
 * Hands the command line to run_application and returns its result as the exit code.
 */
#include "app/startup.hpp"

int main(int argc, char** argv) { return velmoran::app::run_application(argc, argv); }
