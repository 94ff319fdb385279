tackly_add_e2e_test(versions test_versions.py)
