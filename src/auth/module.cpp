// module auth
