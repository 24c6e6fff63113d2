// Windows of the program.
