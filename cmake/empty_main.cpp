// The program that a library is linked into alone (cmake/quorvane.cmake,
// quorvane_link_alone): it runs nothing, its link is the check.
int main() { return 0; }
