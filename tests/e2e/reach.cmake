tackly_add_e2e_test(reach test_reach.py)
