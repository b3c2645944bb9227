#ifndef ZENDROVA_FRONTEND_SOLVER_MODE_H
#define ZENDROVA_FRONTEND_SOLVER_MODE_H

// The "solver" mode; argv[0] is the mode word as typed.
int Mode_solver(int argc, char **argv);

#endif
