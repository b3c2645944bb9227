#ifndef ZENDROVA_FRONTEND_LANCZOS_MODE_H
#define ZENDROVA_FRONTEND_LANCZOS_MODE_H

// The "lanczos" mode; argv[0] is the mode word as typed.
int Mode_lanczos(int argc, char **argv);

#endif
